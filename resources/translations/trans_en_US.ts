<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>CComp_DialogFrame</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>CComp_ProgressDialog</name>
    <message>
        <source>please wait...</source>
        <translation>Please wait...</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>CammerSingleton</name>
    <message>
        <source>颜色斑点</source>
        <translation>Color Spot</translation>
    </message>
    <message>
        <source>AI缺陷</source>
        <translation>AI Defect</translation>
    </message>
    <message>
        <source>温度检测</source>
        <translation>Temp. Det</translation>
    </message>
    <message>
        <source>最小面积</source>
        <translation>Min Area</translation>
    </message>
    <message>
        <source>最大面积</source>
        <translation>Max Area</translation>
    </message>
    <message>
        <source>最小灰度</source>
        <translation>Min Gray</translation>
    </message>
    <message>
        <source>最大灰度</source>
        <translation>Max Gray</translation>
    </message>
    <message>
        <source>灵敏度</source>
        <translation>Sensitivity</translation>
    </message>
    <message>
        <source>报警面积</source>
        <translation>Alarm Area</translation>
    </message>
    <message>
        <source>过滤尺寸</source>
        <translation>Filter Size</translation>
    </message>
    <message>
        <source>%1次检测</source>
        <translation>Detection %1</translation>
    </message>
    <message>
        <source>成品检测</source>
        <translation>Product detection</translation>
    </message>
    <message>
        <source>模腔检测</source>
        <translation>Mold detection</translation>
    </message>
    <message>
        <source>确定要同步%1参数到%2吗？</source>
        <translation>Copy the parameters of %1 to %2?</translation>
    </message>
</context>
<context>
    <name>CammerWidget</name>
    <message>
        <source>重新检测NG</source>
        <translation>Re-detect NG</translation>
    </message>
    <message>
        <source>手动抓拍NG</source>
        <translation>Manual capture NG</translation>
    </message>
    <message>
        <source>手动抓拍OK</source>
        <translation>Manual capture OK</translation>
    </message>
    <message>
        <source>注意：温度检测算法最多有10个顶点！</source>
        <translation>Note: a temperature detection area can have at most 10 vertices!</translation>
    </message>
    <message>
        <source>%1图片数 %2 / %3</source>
        <translation>%1 pictures %2 / %3</translation>
    </message>
    <message>
        <source> 当前CCD连接失败,
请检查连线及相机连接!</source>
        <translation> Current CCD connection failed,
please check the cables and camera connection!</translation>
    </message>
    <message>
        <source>双击结束</source>
        <translation>Double-tap to finish</translation>
    </message>
    <message>
        <source>模板 设定中</source>
        <translation>Template setting</translation>
    </message>
    <message>
        <source>%1次重检中</source>
        <translation>Recheck %1</translation>
    </message>
    <message>
        <source>等待中</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>取样完</source>
        <translation>Resampled</translation>
    </message>
    <message>
        <source>%1号相机 %2%3</source>
        <translation>Cam %1 %2 %3</translation>
    </message>
    <message>
        <source>颜色：</source>
        <translation>Color: </translation>
    </message>
</context>
<context>
    <name>ControlPort</name>
    <message>
        <source>输入%1</source>
        <translation>Input %1</translation>
    </message>
    <message>
        <source>输出%1</source>
        <translation>Output %1</translation>
    </message>
    <message>
        <source>闭合</source>
        <translation>closed</translation>
    </message>
    <message>
        <source>断开</source>
        <translation>open</translation>
    </message>
    <message>
        <source>%1由%2转为%3，%2的持续时间为%4秒</source>
        <translation>%1 changed from %2 to %3, %2 lasted %4 s</translation>
    </message>
</context>
<context>
    <name>DateTimeLineEdit</name>
    <message>
        <source>选择日期和时间</source>
        <translation>Select date and time</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>Confirm</translation>
    </message>
</context>
<context>
    <name>EditAutoFocusBox</name>
    <message>
        <source>缩小</source>
        <translation>Zoom out</translation>
    </message>
    <message>
        <source>放大</source>
        <translation>Zoom in</translation>
    </message>
</context>
<context>
    <name>ExportDataSelectDlg</name>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>未选择要导出的文件，请重新选择</source>
        <translation>No data selected for export, please select again</translation>
    </message>
</context>
<context>
    <name>IOStatusWidget</name>
    <message>
        <source>周期 %1 秒
</source>
        <translation>Cycle %1 s
</translation>
    </message>
</context>
<context>
    <name>IndexButton</name>
    <message>
        <source>温度波形图</source>
        <translation>Temp. Chart</translation>
    </message>
    <message>
        <source>抓拍</source>
        <translation>Snap</translation>
    </message>
    <message>
        <source>连续采集</source>
        <translation>Continuous</translation>
    </message>
    <message>
        <source>外部触发</source>
        <translation>Ext. Trigger</translation>
    </message>
</context>
<context>
    <name>NumCharInput</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>ParameterManager</name>
    <message>
        <source>系统参数文件无法还原，已使用出厂参数，
请还原参数组或联系供应商！</source>
        <translation>The system parameter file could not be restored; factory parameters are in use.
Please restore a parameter group or contact the supplier!</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>系统未检测到相机，请检查连线及相机！
是否确认进入系统？</source>
        <translation>No camera detected. Please check the wiring and the cameras!
Enter the system anyway?</translation>
    </message>
    <message>
        <source>系统检测相机数量增加，
是否重新启动确认变更？</source>
        <translation>More cameras were detected.
Restart to confirm the change?</translation>
    </message>
    <message>
        <source>系统检测到相机数量减少，请排查原因！
是否确认进入系统？</source>
        <translation>Fewer cameras were detected. Please find the cause!
Enter the system anyway?</translation>
    </message>
    <message>
        <source>系统检测到当前相机已被更换，
是否重新启动进行加载？</source>
        <translation>A camera has been replaced.
Restart to load it?</translation>
    </message>
    <message>
        <source>配置网卡中...</source>
        <translation>Configuring network cards...</translation>
    </message>
    <message>
        <source>等待相机开启...</source>
        <translation>Waiting for the cameras...</translation>
    </message>
    <message>
        <source>相机等待完毕...</source>
        <translation>Camera wait finished...</translation>
    </message>
    <message>
        <source>加载应用程序...</source>
        <translation>Loading application...</translation>
    </message>
</context>
<context>
    <name>RoiParaPanel</name>
    <message>
        <source>红色最大</source>
        <translation>R max</translation>
    </message>
    <message>
        <source>绿色最大</source>
        <translation>G max</translation>
    </message>
    <message>
        <source>蓝色最大</source>
        <translation>B max</translation>
    </message>
    <message>
        <source>面积最大</source>
        <translation>MaxArea</translation>
    </message>
    <message>
        <source>缩小倍数</source>
        <translation>Shrink</translation>
    </message>
    <message>
        <source>红色最小</source>
        <translation>R min</translation>
    </message>
    <message>
        <source>绿色最小</source>
        <translation>G min</translation>
    </message>
    <message>
        <source>蓝色最小</source>
        <translation>B min</translation>
    </message>
    <message>
        <source>面积最小</source>
        <translation>MinArea</translation>
    </message>
    <message>
        <source>相似度</source>
        <translation>Match</translation>
    </message>
    <message>
        <source>报警面积</source>
        <translation>Area</translation>
    </message>
    <message>
        <source>最小尺寸</source>
        <translation>Min size</translation>
    </message>
    <message>
        <source>同步参数</source>
        <translation>Sync params</translation>
    </message>
    <message>
        <source>隐藏</source>
        <translation>Hide</translation>
    </message>
    <message>
        <source>微调</source>
        <translation>Fine move</translation>
    </message>
    <message>
        <source>同步至
%1</source>
        <translation>Sync to
%1</translation>
    </message>
</context>
<context>
    <name>RollingBoxY</name>
    <message>
        <source>时</source>
        <translation>h</translation>
    </message>
    <message>
        <source>分</source>
        <translation>m</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>s</translation>
    </message>
</context>
<context>
    <name>SaveImageSettingDailog</name>
    <message>
        <source>储存天数</source>
        <translation>Days to keep</translation>
    </message>
    <message>
        <source>启用磁盘存储图片记录</source>
        <translation>Save image records to disk</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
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
        <translation>Loading..</translation>
    </message>
</context>
<context>
    <name>WaitDialog</name>
    <message>
        <source>请稍候</source>
        <translation>Please wait</translation>
    </message>
</context>
<context>
    <name>ZoReDavoro</name>
    <message>
        <source>加载界面中...</source>
        <translation>Loading interface...</translation>
    </message>
    <message>
        <source>加载记录...</source>
        <translation>Loading records...</translation>
    </message>
    <message>
        <source>配置通讯</source>
        <translation>Configuring communication</translation>
    </message>
    <message>
        <source>相机打开失败，请检查连线！</source>
        <translation>Camera failed to open,
please check the cables!</translation>
    </message>
    <message>
        <source>模式: </source>
        <translation>Mode: </translation>
    </message>
    <message>
        <source>全部文件</source>
        <translation>All files</translation>
    </message>
    <message>
        <source>测试图</source>
        <translation>Test images</translation>
    </message>
    <message>
        <source>模板图</source>
        <translation>Template images</translation>
    </message>
    <message>
        <source>OK警报图</source>
        <translation>OK alarm images</translation>
    </message>
    <message>
        <source>NG警报图</source>
        <translation>NG alarm images</translation>
    </message>
    <message>
        <source>操作记录</source>
        <translation>Operation records</translation>
    </message>
    <message>
        <source>日志</source>
        <translation>Logs</translation>
    </message>
    <message>
        <source>生产统计导出中%1%</source>
        <translation>Stats export %1%</translation>
    </message>
    <message>
        <source>数据导出中</source>
        <translation>Exporting data</translation>
    </message>
    <message>
        <source>存图磁盘已经插入</source>
        <translation>Image storage disk inserted</translation>
    </message>
    <message>
        <source>警告：存图磁盘已拔出或是
接触不良，请确认！</source>
        <translation>Warning: the image storage disk
is removed or badly connected,
please check!</translation>
    </message>
    <message>
        <source>存图磁盘已拔出或是接触不良</source>
        <translation>Image storage disk removed or badly connected</translation>
    </message>
    <message>
        <source>成功登录</source>
        <translation> logged in</translation>
    </message>
    <message>
        <source>成功登出</source>
        <translation> logged out</translation>
    </message>
    <message>
        <source>模腔连续%1次合格，请确认后复位！</source>
        <translation>Mold OK %1 times in a row,
please check and reset!</translation>
    </message>
    <message>
        <source>停止检测后触发检测次数达到%1次,
请确认开始检测</source>
        <translation>Triggered %1 times while stopped,
please confirm to start detection</translation>
    </message>
    <message>
        <source>提示：该次检测没有启用！</source>
        <translation>Note: this detection
is not enabled!</translation>
    </message>
    <message>
        <source>提示：当前为%1状态,无法抓拍%2！</source>
        <translation>Note: %1 is in position,
cannot capture %2!</translation>
    </message>
    <message>
        <source>右模</source>
        <translation>right mould</translation>
    </message>
    <message>
        <source>左模</source>
        <translation>left mould</translation>
    </message>
</context>
</TS>
