<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR" sourcelanguage="zh_CN">
<context>
    <name>CComp_DialogFrame</name>
    <message>
        <source>确定</source>
        <translation>확인</translation>
    </message>
</context>
<context>
    <name>CComp_ProgressDialog</name>
    <message>
        <source>please wait...</source>
        <translation>잠시 기다려 주십시오...</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>취소</translation>
    </message>
</context>
<context>
    <name>CammerSingleton</name>
    <message>
        <source>颜色斑点</source>
        <translation>색상 반점</translation>
    </message>
    <message>
        <source>AI缺陷</source>
        <translation>AI 결함</translation>
    </message>
    <message>
        <source>温度检测</source>
        <translation>온도 검출</translation>
    </message>
    <message>
        <source>最小面积</source>
        <translation>최소 면적</translation>
    </message>
    <message>
        <source>最大面积</source>
        <translation>최대 면적</translation>
    </message>
    <message>
        <source>最小灰度</source>
        <translation>최소 밝기</translation>
    </message>
    <message>
        <source>最大灰度</source>
        <translation>최대 밝기</translation>
    </message>
    <message>
        <source>灵敏度</source>
        <translation>감도</translation>
    </message>
    <message>
        <source>报警面积</source>
        <translation>경보 면적</translation>
    </message>
    <message>
        <source>过滤尺寸</source>
        <translation>필터 크기</translation>
    </message>
    <message>
        <source>%1次检测</source>
        <translation>%1차 검출</translation>
    </message>
    <message>
        <source>成品检测</source>
        <translation>제품 검사</translation>
    </message>
    <message>
        <source>模腔检测</source>
        <translation>금형 검사</translation>
    </message>
    <message>
        <source>确定要同步%1参数到%2吗？</source>
        <translation>%1 파라미터를 %2(으)로 동기화하시겠습니까?</translation>
    </message>
</context>
<context>
    <name>CammerWidget</name>
    <message>
        <source>重新检测NG</source>
        <translation>재검사 NG</translation>
    </message>
    <message>
        <source>手动抓拍NG</source>
        <translation>수동 촬영 NG</translation>
    </message>
    <message>
        <source>手动抓拍OK</source>
        <translation>수동 촬영 OK</translation>
    </message>
    <message>
        <source>注意：温度检测算法最多有10个顶点！</source>
        <translation>주의: 온도 검출 알고리즘은 꼭짓점이 최대 10개입니다!</translation>
    </message>
    <message>
        <source>%1图片数 %2 / %3</source>
        <translation>%1 이미지 수 %2 / %3</translation>
    </message>
    <message>
        <source> 当前CCD连接失败,
请检查连线及相机连接!</source>
        <translation> 현재 CCD 연결 실패,
배선 및 카메라 연결을 확인하세요!</translation>
    </message>
    <message>
        <source>双击结束</source>
        <translation>두 번 탭하여 종료</translation>
    </message>
    <message>
        <source>模板 设定中</source>
        <translation>템플릿 설정 중</translation>
    </message>
    <message>
        <source>%1次重检中</source>
        <translation>%1차 재검사 중</translation>
    </message>
    <message>
        <source>等待中</source>
        <translation>대기 중</translation>
    </message>
    <message>
        <source>取样完</source>
        <translation>샘플링 완료</translation>
    </message>
    <message>
        <source>%1号相机 %2%3</source>
        <translation>카메라 %1 %2 %3</translation>
    </message>
    <message>
        <source>颜色：</source>
        <translation>색상: </translation>
    </message>
</context>
<context>
    <name>ControlPort</name>
    <message>
        <source>输入%1</source>
        <translation>입력%1</translation>
    </message>
    <message>
        <source>输出%1</source>
        <translation>출력%1</translation>
    </message>
    <message>
        <source>闭合</source>
        <translation>닫힘</translation>
    </message>
    <message>
        <source>断开</source>
        <translation>열림</translation>
    </message>
    <message>
        <source>%1由%2转为%3，%2的持续时间为%4秒</source>
        <translation>%1: %2에서 %3(으)로 바뀜, %2 지속 시간 %4초</translation>
    </message>
</context>
<context>
    <name>DateTimeLineEdit</name>
    <message>
        <source>选择日期和时间</source>
        <translation>날짜와 시간 선택</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>확인</translation>
    </message>
</context>
<context>
    <name>EditAutoFocusBox</name>
    <message>
        <source>缩小</source>
        <translation>축소</translation>
    </message>
    <message>
        <source>放大</source>
        <translation>확대</translation>
    </message>
</context>
<context>
    <name>ExportDataSelectDlg</name>
    <message>
        <source>导出</source>
        <translation>내보내기</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>종료</translation>
    </message>
    <message>
        <source>未选择要导出的文件，请重新选择</source>
        <translation>내보낼 파일이 선택되지 않았습니다. 다시 선택하세요</translation>
    </message>
</context>
<context>
    <name>IOStatusWidget</name>
    <message>
        <source>周期 %1 秒
</source>
        <translation>주기 %1 초
</translation>
    </message>
</context>
<context>
    <name>IndexButton</name>
    <message>
        <source>温度波形图</source>
        <translation>온도 그래프</translation>
    </message>
    <message>
        <source>抓拍</source>
        <translation>촬영</translation>
    </message>
    <message>
        <source>连续采集</source>
        <translation>연속 촬영</translation>
    </message>
    <message>
        <source>外部触发</source>
        <translation>외부 트리거</translation>
    </message>
</context>
<context>
    <name>NumCharInput</name>
    <message>
        <source>确定</source>
        <translation>확인</translation>
    </message>
</context>
<context>
    <name>ParameterManager</name>
    <message>
        <source>系统参数文件无法还原，已使用出厂参数，
请还原参数组或联系供应商！</source>
        <translation>시스템 매개변수 파일을 복원할 수 없어 공장 출하 매개변수를 사용합니다.
매개변수 그룹을 복원하거나 공급업체에 문의하십시오!</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>系统未检测到相机，请检查连线及相机！
是否确认进入系统？</source>
        <translation>카메라가 감지되지 않았습니다. 배선과 카메라를 확인하십시오!
시스템에 들어가시겠습니까?</translation>
    </message>
    <message>
        <source>系统检测相机数量增加，
是否重新启动确认变更？</source>
        <translation>카메라 수가 증가했습니다.
다시 시작하여 변경을 확인하시겠습니까?</translation>
    </message>
    <message>
        <source>系统检测到相机数量减少，请排查原因！
是否确认进入系统？</source>
        <translation>카메라 수가 감소했습니다. 원인을 확인하십시오!
시스템에 들어가시겠습니까?</translation>
    </message>
    <message>
        <source>系统检测到当前相机已被更换，
是否重新启动进行加载？</source>
        <translation>현재 카메라가 교체되었습니다.
다시 시작하여 불러오시겠습니까?</translation>
    </message>
    <message>
        <source>配置网卡中...</source>
        <translation>네트워크 카드 설정 중...</translation>
    </message>
    <message>
        <source>等待相机开启...</source>
        <translation>카메라 시작 대기 중...</translation>
    </message>
    <message>
        <source>相机等待完毕...</source>
        <translation>카메라 대기 완료...</translation>
    </message>
    <message>
        <source>加载应用程序...</source>
        <translation>애플리케이션 로딩 중...</translation>
    </message>
</context>
<context>
    <name>RoiParaPanel</name>
    <message>
        <source>红色最大</source>
        <translation>빨강 최대</translation>
    </message>
    <message>
        <source>绿色最大</source>
        <translation>초록 최대</translation>
    </message>
    <message>
        <source>蓝色最大</source>
        <translation>파랑 최대</translation>
    </message>
    <message>
        <source>面积最大</source>
        <translation>면적 최대</translation>
    </message>
    <message>
        <source>缩小倍数</source>
        <translation>축소 배율</translation>
    </message>
    <message>
        <source>红色最小</source>
        <translation>빨강 최소</translation>
    </message>
    <message>
        <source>绿色最小</source>
        <translation>초록 최소</translation>
    </message>
    <message>
        <source>蓝色最小</source>
        <translation>파랑 최소</translation>
    </message>
    <message>
        <source>面积最小</source>
        <translation>면적 최소</translation>
    </message>
    <message>
        <source>相似度</source>
        <translation>유사도</translation>
    </message>
    <message>
        <source>报警面积</source>
        <translation>경보 면적</translation>
    </message>
    <message>
        <source>最小尺寸</source>
        <translation>최소 크기</translation>
    </message>
    <message>
        <source>同步参数</source>
        <translation>파라미터 동기화</translation>
    </message>
    <message>
        <source>隐藏</source>
        <translation>숨기기</translation>
    </message>
    <message>
        <source>微调</source>
        <translation>미세 조정</translation>
    </message>
    <message>
        <source>同步至
%1</source>
        <translation>동기화 대상
%1</translation>
    </message>
</context>
<context>
    <name>RollingBoxY</name>
    <message>
        <source>时</source>
        <translation>시</translation>
    </message>
    <message>
        <source>分</source>
        <translation>분</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>초</translation>
    </message>
</context>
<context>
    <name>SaveImageSettingDailog</name>
    <message>
        <source>储存天数</source>
        <translation>저장 일수</translation>
    </message>
    <message>
        <source>启用磁盘存储图片记录</source>
        <translation>디스크에 이미지 기록 저장</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>확인</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>취소</translation>
    </message>
</context>
<context>
    <name>Slider</name>
    <message>
        <source>+ 1</source>
        <translation>+ 1</translation>
    </message>
    <message>
        <source>- 1</source>
        <translation>- 1</translation>
    </message>
</context>
<context>
    <name>SplashFrame</name>
    <message>
        <source>程序加载中..</source>
        <translation>프로그램 로딩 중..</translation>
    </message>
</context>
<context>
    <name>WaitDialog</name>
    <message>
        <source>请稍候</source>
        <translation>잠시 기다려 주세요</translation>
    </message>
</context>
<context>
    <name>ZoReDavoro</name>
    <message>
        <source>加载界面中...</source>
        <translation>화면 로딩 중...</translation>
    </message>
    <message>
        <source>加载记录...</source>
        <translation>기록 로딩 중...</translation>
    </message>
    <message>
        <source>配置通讯</source>
        <translation>통신 설정</translation>
    </message>
    <message>
        <source>相机打开失败，请检查连线！</source>
        <translation>카메라 열기 실패, 배선을 확인하세요!</translation>
    </message>
    <message>
        <source>模式: </source>
        <translation>모드: </translation>
    </message>
    <message>
        <source>全部文件</source>
        <translation>모든 파일</translation>
    </message>
    <message>
        <source>测试图</source>
        <translation>테스트 이미지</translation>
    </message>
    <message>
        <source>模板图</source>
        <translation>템플릿 이미지</translation>
    </message>
    <message>
        <source>OK警报图</source>
        <translation>OK 경보 이미지</translation>
    </message>
    <message>
        <source>NG警报图</source>
        <translation>NG 경보 이미지</translation>
    </message>
    <message>
        <source>操作记录</source>
        <translation>작업 기록</translation>
    </message>
    <message>
        <source>日志</source>
        <translation>로그</translation>
    </message>
    <message>
        <source>生产统计导出中%1%</source>
        <translation>통계 내보내기 %1%</translation>
    </message>
    <message>
        <source>数据导出中</source>
        <translation>데이터 내보내는 중</translation>
    </message>
    <message>
        <source>存图磁盘已经插入</source>
        <translation>이미지 저장 디스크가 삽입되었습니다</translation>
    </message>
    <message>
        <source>警告：存图磁盘已拔出或是
接触不良，请确认！</source>
        <translation>경고: 이미지 저장 디스크가 분리되었거나
접촉 불량입니다. 확인하세요!</translation>
    </message>
    <message>
        <source>存图磁盘已拔出或是接触不良</source>
        <translation>이미지 저장 디스크가 분리되었거나 접촉 불량입니다</translation>
    </message>
    <message>
        <source>成功登录</source>
        <translation> 로그인 성공</translation>
    </message>
    <message>
        <source>成功登出</source>
        <translation> 로그아웃 성공</translation>
    </message>
    <message>
        <source>模腔连续%1次合格，请确认后复位！</source>
        <translation>금형 %1회 연속 합격,
확인 후 리셋하세요!</translation>
    </message>
    <message>
        <source>停止检测后触发检测次数达到%1次,
请确认开始检测</source>
        <translation>검사 정지 후 트리거 %1회 도달,
검사 시작을 확인하세요</translation>
    </message>
    <message>
        <source>提示：该次检测没有启用！</source>
        <translation>알림: 이 검사는
사용되지 않습니다!</translation>
    </message>
    <message>
        <source>提示：当前为%1状态,无法抓拍%2！</source>
        <translation>알림: 현재 %1 상태,
%2 촬영 불가!</translation>
    </message>
    <message>
        <source>右模</source>
        <translation>우측 금형</translation>
    </message>
    <message>
        <source>左模</source>
        <translation>좌측 금형</translation>
    </message>
</context>
</TS>
